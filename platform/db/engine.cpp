#include "platform/db/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/db/bufferedvfs.h"
#include "platform/db/database.h"
#include "platform/db/rangecopy.h"
#include "platform/db/repair.h"
#include "platform/db/sqlite_api.h"
#include "platform/fs/writeback.h"
#include "platform/progress/progress.h"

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

// Follows a VACUUM INTO for the current progress sink: the pages written so
// far are the size of the growing copy (SQLite spills its cache to it as it
// goes), out of the pages of the source that are in use. Asking SQLite to
// stop makes the statement fail with SQLITE_INTERRUPT.
class VacuumProgress {
public:
    VacuumProgress(sqlite3* db, std::string newPath) : m_db(db), m_path(std::move(newPath)) {
        if (!progress::current()) {
            return;
        }
        const long long pageSize = pragmaValue("page_size");
        m_pageSize = pageSize > 0 ? pageSize : 4096;
        m_pages = pragmaValue("page_count") - pragmaValue("freelist_count");
        progress::total(m_pages);
        progress::done(0);
        // About every few thousand instructions: cheap next to the copying,
        // and a cancel is seen within a fraction of a millisecond.
        sqlite3_progress_handler(m_db, 4000, &VacuumProgress::onProgress, this);
    }
    ~VacuumProgress() {
        if (m_pageSize > 0) {
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        }
    }
    VacuumProgress(const VacuumProgress&) = delete;
    VacuumProgress& operator=(const VacuumProgress&) = delete;

    void complete() const {
        if (m_pageSize > 0) {
            progress::done(m_pages);
        }
    }

private:
    long long pragmaValue(const char* name) const {
        const std::string sql = std::string("PRAGMA ") + name;
        sqlite3_stmt* raw = nullptr;
        long long value = 0;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) == SQLITE_OK &&
            sqlite3_step(raw) == SQLITE_ROW) {
            value = sqlite3_column_int64(raw, 0);
        }
        sqlite3_finalize(raw);
        return value;
    }

    static int onProgress(void* self) {
        auto& p = *static_cast<VacuumProgress*>(self);
        if (progress::cancelRequested()) {
            return 1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - p.m_last >= std::chrono::milliseconds(40)) {
            p.m_last = now;
            struct stat st {};
            if (::stat(p.m_path.c_str(), &st) == 0) {
                progress::done(st.st_size / p.m_pageSize);
            }
        }
        return 0;
    }

    sqlite3* m_db;
    std::string m_path;
    long long m_pageSize = 0;  // 0: nobody follows
    long long m_pages = 0;
    std::chrono::steady_clock::time_point m_last{};
};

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
        {
            VacuumProgress followed(source.handle(), newPath);
            files::EarlyWriteback writeback(newPath);
            // The copy is a new file written from its first page to its
            // last: through the buffer, as a URI naming it.
            const BufferedWriteCheck written;
            const char* buffered = bufferedVfs();
            StatementPtr vacuum = prepare(source.handle(), "VACUUM INTO ?1", subject);
            bindText(vacuum.get(), 1,
                     buffered ? fileUri(newPath) + "?vfs=" + buffered : sqliteFileName(newPath));
            step(vacuum.get(), subject);
            vacuum.reset();
            written.verify(newPath);
            followed.complete();
        }
        // VACUUM INTO flushes its output only as the source connection's
        // settings say; a copy reported done must be on the disk.
        syncFile(newPath);
        syncFolderOf(newPath);
    } catch (const DbError& e) {
        if (progress::cancelRequested()) {
            throw progress::Cancelled();  // `target` removes the partial copy
        }
        std::string what = "Compacting '" + sourcePath + "' into '" + newPath + "' failed: ";
        if (e.number() == err::DiskFull) {
            throw DbError(e.number(), what + "not enough space on disk.", e.sqliteCode());
        }
        throw DbError(e.number(), what + e.text(), e.sqliteCode());
    }
    target.keep();
}

KeptCopy DBEngine::CopyKeeping(const std::string& sourcePath, const std::string& newPath,
                               const std::string& table, const std::string& condition) {
    return copyKeeping(sourcePath, newPath, table, condition);
}

RepairResult DBEngine::RepairDatabase(const std::string& path) {
    return repairDatabase(path);
}

}  // namespace db
