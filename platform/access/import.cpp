#include "platform/access/import.h"

#include <fcntl.h>
#include <limits.h>
#include <mdbtools.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

extern char** environ;

namespace accessdb {

namespace {

// libmdb trusts the file's page pointers; a damaged file can make it read out
// of bounds or loop. The reading therefore runs in a process of its own, the
// program orvane-access-reader (reader.h), that writes the new database and
// reports through a pipe: a crash or a hang of the reader costs the import,
// never the program.
//
// The reader is a fresh program, started with posix_spawn, and never a forked
// copy of this process: the window imports on a worker thread, and a copy made
// while another thread holds a lock (SQLite's, glib's, the allocator's, Qt's)
// would wait for that lock forever in the library code the reading runs.
constexpr int kQuietSeconds = 120;  // no word from the reader this long: it hangs
constexpr int kWatchMillis = 200;   // the watcher is called at least this often
constexpr int kReaderFd = 3;        // the pipe's write end, in the reader

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int numberForErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return err::FileNotFound;
        case ENOSPC:
        case EDQUOT:
            return err::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return err::NoPermission;
        case EEXIST:
            return err::AlreadyExists;
        default:
            return err::IoError;
    }
}

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
    const int e = errno;
    throw ImportError(numberForErrno(e), what + " '" + path + "': " + std::strerror(e) + ".");
}

using files::Fd;

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// ---------------------------------------------------------------- the parent

// Where the reader program is: first where the install puts it beside this
// program (the package's and `cmake --install`'s libexec folder, whatever the
// prefix), or beside it when this is the window's program in that folder;
// then the one this build tree made, so that the program and the
// tests run from there use their own and never an older installed one; last
// the full path the build was configured to install it at (a program copied
// elsewhere). ORVANE_ACCESS_READER, when set, names the only one to use.
std::string readerProgram() {
    if (const char* chosen = ::getenv("ORVANE_ACCESS_READER"); chosen && *chosen) {
        if (::access(chosen, X_OK) != 0) {
            throw ImportError(err::Internal, std::string("The Access reader '") + chosen +
                                                 "' (ORVANE_ACCESS_READER) cannot be run: " +
                                                 std::strerror(errno) + ".");
        }
        return chosen;
    }
    std::vector<std::string> candidates;
    if (const std::string folder = files::programFolder(); !folder.empty()) {
        candidates.push_back(folder + "/" ORVANE_ACCESS_READER_FROM_BIN);
        candidates.push_back(folder + "/orvane-access-reader");
    }
    candidates.push_back(ORVANE_ACCESS_READER_BUILT);
    candidates.push_back(ORVANE_ACCESS_READER_INSTALLED);
    std::string looked;
    if (std::string path = files::firstRunnable(candidates, looked); !path.empty()) {
        return path;
    }
    throw ImportError(err::Internal,
                      "The program that reads Access files, orvane-access-reader, is missing "
                      "(looked for " +
                          looked + ").");
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Starts the reader on `source` and `work`, with `writeFd` (close-on-exec, as
// every descriptor here) as its descriptor kReaderFd, and returns its id.
// Nothing of this process's libraries runs in the new process before exec.
pid_t startReader(const std::string& reader, const std::string& source, const std::string& work,
                  int writeFd) {
    // dup2 onto the same number would leave close-on-exec set on older C
    // libraries; a copy elsewhere makes it a real dup2.
    const Fd moved(writeFd == kReaderFd ? ::fcntl(writeFd, F_DUPFD_CLOEXEC, kReaderFd + 1) : -1);
    if (writeFd == kReaderFd) {
        if (moved.get() < 0)
            throwErrno("Cannot start the import of", source);
        writeFd = moved.get();
    }
    SpawnActions actions;
    SpawnAttr attr;
    sigset_t none;
    sigemptyset(&none);
    int rc = posix_spawn_file_actions_adddup2(&actions.actions, writeFd, kReaderFd);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr.attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK);
    std::string fdText = std::to_string(kReaderFd);
    std::string sourceArg = source;
    std::string workArg = work;
    std::string program = reader;
    char* argv[] = {program.data(), fdText.data(), sourceArg.data(), workArg.data(), nullptr};
    pid_t pid = -1;
    if (rc == 0)
        rc = posix_spawn(&pid, reader.c_str(), &actions.actions, &attr.attr, argv, environ);
    if (rc != 0) {
        throw ImportError(err::Internal, "Cannot start the Access reader '" + reader + "' for '" +
                                             source + "': " + std::strerror(rc) + ".");
    }
    return pid;
}

void checkSource(const std::string& source) {
    const Fd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("Cannot read", source);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        throwErrno("Cannot read", source);
    if (!S_ISREG(st.st_mode)) {
        throw ImportError(err::NotAccess, "'" + source + "' is not an Access database.");
    }
    unsigned char head[0x20] = {};
    const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n < static_cast<ssize_t>(sizeof head) ||
        (std::memcmp(head + 4, "Standard Jet DB", 15) != 0 &&
         std::memcmp(head + 4, "Standard ACE DB", 15) != 0)) {
        throw ImportError(err::NotAccess, "'" + source + "' is not an Access database.");
    }
    // Jet 3 pages are 2 KiB, later versions 4 KiB; a file that is not whole
    // pages, or too short for its catalogue, was cut off.
    const off_t page = head[0x14] == 0 ? 2048 : 4096;
    if (st.st_size % page != 0 || st.st_size < page * (MDB_CATALOG_PG + 1)) {
        throw ImportError(err::Corrupt, "'" + source + "' is truncated (" +
                                            std::to_string(st.st_size) + " bytes, not whole " +
                                            std::to_string(page) + "-byte pages).");
    }
}

void checkAndSync(const std::string& work) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(work.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, SqliteClose> db(raw);
    if (rc != SQLITE_OK)
        throw ImportError(err::IoError, "Cannot open '" + work + "' to check it.");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &s, nullptr);
    const Stmt hold(s);
    const bool ok =
        s && sqlite3_step(s) == SQLITE_ROW &&
        std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0;
    if (!ok) {
        throw ImportError(err::IoError, "The new database '" + work + "' failed its check.");
    }
}

void syncPath(const std::string& path, int flags) {
    const Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throwErrno("Cannot sync", path);
}

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Removes the work file unless the import got as far as renaming it.
struct WorkFile {
    std::string path;
    ~WorkFile() {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

}  // namespace

bool isAccessFile(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    char head[19] = {};
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    return std::memcmp(head + 4, "Standard Jet DB", 15) == 0 ||
           std::memcmp(head + 4, "Standard ACE DB", 15) == 0;
}

ImportResult importAccess(const std::string& source, const std::string& dest, bool replace,
                          const ImportWatcher& watch) {
    checkSource(source);
    if (files::sameFile(dest, source)) {
        // The Access file is only ever read, never replaced by its import.
        throw ImportError(err::AlreadyExists,
                          "'" + dest + "' is the Access file being imported; choose another name.");
    }
    struct stat st {};
    if (!replace && ::lstat(dest.c_str(), &st) == 0) {
        throw ImportError(err::AlreadyExists, "Database '" + dest + "' already exists.");
    }
    const std::string reader = readerProgram();
    const std::string folder = folderOf(dest);
    std::string pattern = folder + "/." + fileName(dest) + ".import-XXXXXX";
    if (fileName(dest).size() > 200)
        pattern = folder + "/.orvane-import-XXXXXX";
    WorkFile work;
    {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const Fd fd(::mkstemp(name.data()));
        if (fd.get() < 0)
            throwErrno("Cannot create a file in", folder);
        work.path = name.data();
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno("Cannot start the import of", source);
    Fd readEnd(fds[0]);
    Child child;
    {
        const Fd writeEnd(fds[1]);
        child.pid = startReader(reader, source, work.path, writeEnd.get());
    }

    ImportResult result;
    ImportProgress now;
    std::string pending;
    std::string failure;
    int failureNumber = 0;
    bool done = false;
    long long row = 0;
    auto handle = [&](const std::string& line) {
        const auto tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (kind == "T") {
            result.tables.push_back({rest, 0, 0});
            row = 0;
            now = {rest, now.tableNumber + 1, 0, 0};
        } else if (kind == "N") {
            now.total = std::atoll(rest.c_str());
        } else if (kind == "P") {
            row = std::atoll(rest.c_str());
            now.rows = row;
        } else if (kind == "C" && !result.tables.empty()) {
            const auto t2 = rest.find('\t');
            result.tables.back().read = std::atoll(rest.c_str());
            result.tables.back().written =
                t2 == std::string::npos ? 0 : std::atoll(rest.c_str() + t2 + 1);
            row = result.tables.back().read;
            now.rows = row;
        } else if (kind == "E") {
            const auto t2 = rest.find('\t');
            failureNumber = std::atoi(rest.c_str());
            failure = t2 == std::string::npos ? rest : rest.substr(t2 + 1);
        } else if (kind == "K") {
            done = true;
            result.peakKiB = std::atol(rest.c_str());
        }
    };
    int quietMillis = 0;
    for (;;) {
        if (watch)
            watch(now);  // may throw: the reader is ended, the work file removed
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kWatchMillis);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            quietMillis += kWatchMillis;
            if (quietMillis < kQuietSeconds * 1000)
                continue;
            failure = "Import of '" + source + "' stopped: the file could not be read further";
            failureNumber = err::Corrupt;
            break;
        }
        quietMillis = 0;
        char buf[4096];
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const bool tableDone = pending.front() == 'C';
            handle(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            // A table's last count may arrive with the next table's start in
            // one read: the watcher sees every table end whole.
            if (tableDone && watch)
                watch(now);
        }
    }
    if (failureNumber == 0 || done) {
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        child.pid = -1;
        if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The reader died on the file: say where it was.
            failureNumber = failureNumber ? failureNumber : err::Corrupt;
            if (failure.empty()) {
                failure = "Import of '" + source + "' stopped: the file is damaged";
                if (!result.tables.empty()) {
                    failure += " (table '" + result.tables.back().name + "', after row " +
                               std::to_string(row) + ")";
                }
            }
        }
    }
    if (failureNumber != 0 && !done) {
        throw ImportError(failureNumber, failure + ".");
    }

    if (watch) {
        now.finishing = true;
        watch(now);
    }
    checkAndSync(work.path);
    syncPath(work.path, O_RDONLY);
    if (replace) {
        if (::rename(work.path.c_str(), dest.c_str()) != 0)
            throwErrno("Cannot create", dest);
    } else if (::renameat2(AT_FDCWD, work.path.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) !=
               0) {
        if (errno == EEXIST) {
            throw ImportError(err::AlreadyExists, "Database '" + dest + "' already exists.");
        }
        throwErrno("Cannot create", dest);
    }
    work.path.clear();
    syncPath(folder, O_RDONLY | O_DIRECTORY);
    return result;
}

}  // namespace accessdb
