#include "platform/db/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/db/database.h"
#include "platform/db/repair.h"
#include "platform/db/sqlite_api.h"

namespace db {

using namespace detail;

namespace {

DbError errnoError(int errnoValue, const std::string& path) {
    std::string reason = std::strerror(errnoValue);
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
            return DbError(err::FileNotFound,
                           "Could not find the folder of '" + path + "' (" + reason + ").");
        case EEXIST:
            return DbError(err::AlreadyExists, "Database '" + path + "' already exists.");
        case ENOSPC:
        case EDQUOT:
            return DbError(err::DiskFull, "Not enough space on disk for '" + path + "'.");
        case EROFS:
            return DbError(err::ReadOnly, "Cannot write '" + path + "': the disk is read-only.");
        case EACCES:
        case EPERM:
            return DbError(err::NoPermission,
                           "The engine cannot create the file '" + path + "' (" + reason + ").");
        default:
            return DbError(err::IoError,
                           "Disk or network error on '" + path + "' (" + reason + ").");
    }
}

// Claims a new name with O_EXCL, so that a file someone else made in the
// meantime is never the one written, nor removed on failure.
void claim(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw errnoError(errno, path);
    }
    ::close(fd);
}

}  // namespace

void DBEngine::CompactDatabase(const std::string& sourcePath, const std::string& newPath) {
    if (newPath.empty()) {
        throw DbError(err::NoEmptyName, "Not a valid file name: the new database name is empty.");
    }
    struct stat st {};
    if (::lstat(newPath.c_str(), &st) == 0) {
        throw DbError(err::AlreadyExists, "Database '" + newPath + "' already exists.");
    }
    // Exclusive: nobody may change the source while it is copied, and a
    // source another program holds open fails here with Locked.
    Database source(sourcePath, OpenOptions{true, false});
    claim(newPath);
    WorkFile target(newPath);
    try {
        Subject subject{sourcePath, {}};
        StatementPtr vacuum = prepare(source.handle(), "VACUUM INTO ?1", subject);
        bindText(vacuum.get(), 1, sqliteFileName(newPath));
        step(vacuum.get(), subject);
        vacuum.reset();
        // VACUUM INTO does not flush its output; a copy reported done must be
        // on the disk.
        syncFile(newPath);
        syncFolderOf(newPath);
    } catch (const DbError& e) {
        std::string what = "Compacting '" + sourcePath + "' into '" + newPath + "' failed: ";
        if (e.number() == err::DiskFull) {
            throw DbError(e.number(), what + "not enough space on disk.");
        }
        throw DbError(e.number(), what + e.text());
    }
    target.keep();
}

RepairResult DBEngine::RepairDatabase(const std::string& path) {
    return repairDatabase(path);
}

}  // namespace db
