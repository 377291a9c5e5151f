#include "platform/db/bufferedvfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/db/error.h"

namespace db::detail {

namespace {

constexpr const char* kName = "orvane-buffered";
// The most the default file system writes in one call (it cuts larger
// writes to 17 bits of length); 31 pages of 4 KiB already make the per-call
// cost small.
constexpr int kCapacity = 0x1ffff;

std::atomic<long long> g_writeFailures{0};
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};

// SQLite allocates this (with the underlying file's own structure right
// after it) and never runs a constructor: plain data only.
struct BufferedFile {
    sqlite3_file base;
    sqlite3_file* real;
    char* buffer;         // null until the first write; main database files only
    sqlite3_int64 start;  // file offset of buffer[0]
    int length;           // bytes held
};

BufferedFile* self(sqlite3_file* file) {
    return reinterpret_cast<BufferedFile*>(file);
}

int flush(BufferedFile* f) {
    if (f->length == 0) {
        return SQLITE_OK;
    }
    int rc = f->real->pMethods->xWrite(f->real, f->buffer, f->length, f->start);
    if (rc == SQLITE_FULL) {
        // A file system that takes less at once reports a short write as a
        // full disk: the same bytes in small pieces tell which it was.
        rc = SQLITE_OK;
        for (int done = 0; done < f->length && rc == SQLITE_OK; done += 4096) {
            rc = f->real->pMethods->xWrite(f->real, f->buffer + done,
                                           std::min(4096, f->length - done), f->start + done);
        }
    }
    // Emptied either way: after a failed write SQLite rolls back or gives
    // up on the file, and must not see the same bytes written twice.
    f->length = 0;
    if (rc != SQLITE_OK) {
        g_writeFailures.fetch_add(1);
    }
    return rc;
}

int xClose(sqlite3_file* file) {
    BufferedFile* f = self(file);
    if (f->buffer) {
        flush(f);  // a failure is counted
        sqlite3_free(f->buffer);
        f->buffer = nullptr;
    }
    return f->real->pMethods->xClose(f->real);
}

bool overlaps(const BufferedFile* f, sqlite3_int64 offset, int amount) {
    return f->length > 0 && offset < f->start + f->length && offset + amount > f->start;
}

int xRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    BufferedFile* f = self(file);
    if (overlaps(f, offset, amount)) {
        if (offset >= f->start && offset + amount <= f->start + f->length) {
            std::memcpy(out, f->buffer + (offset - f->start), static_cast<size_t>(amount));
            return SQLITE_OK;
        }
        const int rc = flush(f);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    const int rc = f->real->pMethods->xRead(f->real, out, amount, offset);
    // Before pages still held, the file will reach further than it does
    // now: what lies between reads as the zeros it was given, not as the end.
    if (rc == SQLITE_IOERR_SHORT_READ && f->length > 0 && offset + amount <= f->start) {
        return SQLITE_OK;
    }
    return rc;
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    BufferedFile* f = self(file);
    if (!f->buffer) {
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    // A page written again while still held.
    if (f->length > 0 && offset >= f->start && offset + amount <= f->start + f->length) {
        std::memcpy(f->buffer + (offset - f->start), data, static_cast<size_t>(amount));
        return SQLITE_OK;
    }
    // The next page in line.
    if (f->length > 0 && offset == f->start + f->length && f->length + amount <= kCapacity) {
        std::memcpy(f->buffer + f->length, data, static_cast<size_t>(amount));
        f->length += amount;
        return SQLITE_OK;
    }
    int rc = flush(f);
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (amount > kCapacity) {
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    std::memcpy(f->buffer, data, static_cast<size_t>(amount));
    f->start = offset;
    f->length = amount;
    return SQLITE_OK;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
    BufferedFile* f = self(file);
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags) {
    BufferedFile* f = self(file);
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
    BufferedFile* f = self(file);
    const int rc = f->real->pMethods->xFileSize(f->real, size);
    if (rc == SQLITE_OK && f->length > 0) {
        *size = std::max(*size, f->start + f->length);
    }
    return rc;
}

int xLock(sqlite3_file* file, int level) {
    return self(file)->real->pMethods->xLock(self(file)->real, level);
}

int xUnlock(sqlite3_file* file, int level) {
    BufferedFile* f = self(file);
    // Whoever reads the file after this lock is gone (another connection)
    // must find every page on it.
    const int rc = flush(f);
    const int unlocked = f->real->pMethods->xUnlock(f->real, level);
    return rc != SQLITE_OK ? rc : unlocked;
}

int xCheckReservedLock(sqlite3_file* file, int* out) {
    return self(file)->real->pMethods->xCheckReservedLock(self(file)->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg) {
    BufferedFile* f = self(file);
    // Anything that asks the file system about the file or changes its size
    // sees it whole.
    const int rc = flush(f);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file* file) {
    return self(file)->real->pMethods->xSectorSize(self(file)->real);
}

int xDeviceCharacteristics(sqlite3_file* file) {
    return self(file)->real->pMethods->xDeviceCharacteristics(self(file)->real);
}

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    BufferedFile* f = self(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->buffer = nullptr;
    f->start = 0;
    f->length = 0;
    file->pMethods = nullptr;
    const int rc = root->xOpen(root, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // Journals and temporary files go straight through: only the database
    // file is written a page after another.
    if (flags & SQLITE_OPEN_MAIN_DB) {
        f->buffer = static_cast<char*>(sqlite3_malloc(kCapacity));
        if (!f->buffer) {
            f->real->pMethods->xClose(f->real);
            return SQLITE_NOMEM;
        }
    }
    file->pMethods = &g_methods;
    return SQLITE_OK;
}

// Everything about names, time and randomness is the default's.
int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xDelete(root, name, syncDir);
}
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xAccess(root, name, flags, out);
}
int xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xFullPathname(root, name, size, out);
}
int xRandomness(sqlite3_vfs* vfs, int size, char* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xRandomness(root, size, out);
}
int xSleep(sqlite3_vfs* vfs, int micros) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xSleep(root, micros);
}
int xCurrentTime(sqlite3_vfs* vfs, double* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xCurrentTime(root, out);
}
int xGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return root->xGetLastError ? root->xGetLastError(root, size, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
    if (root->iVersion >= 2 && root->xCurrentTimeInt64) {
        return root->xCurrentTimeInt64(root, out);
    }
    double days = 0;
    const int rc = root->xCurrentTime(root, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

}  // namespace

const char* bufferedVfs() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
        if (!root) {
            return;
        }
        // Version 1 of the file methods: no shared memory (these files are
        // never in WAL mode) and no memory mapping, so every write passes
        // through the buffer.
        g_methods.iVersion = 1;
        g_methods.xClose = xClose;
        g_methods.xRead = xRead;
        g_methods.xWrite = xWrite;
        g_methods.xTruncate = xTruncate;
        g_methods.xSync = xSync;
        g_methods.xFileSize = xFileSize;
        g_methods.xLock = xLock;
        g_methods.xUnlock = xUnlock;
        g_methods.xCheckReservedLock = xCheckReservedLock;
        g_methods.xFileControl = xFileControl;
        g_methods.xSectorSize = xSectorSize;
        g_methods.xDeviceCharacteristics = xDeviceCharacteristics;

        g_vfs.iVersion = 2;
        g_vfs.szOsFile = static_cast<int>(sizeof(BufferedFile)) + root->szOsFile;
        g_vfs.mxPathname = root->mxPathname;
        g_vfs.zName = kName;
        g_vfs.pAppData = root;
        g_vfs.xOpen = xOpen;
        g_vfs.xDelete = xDelete;
        g_vfs.xAccess = xAccess;
        g_vfs.xFullPathname = xFullPathname;
        g_vfs.xRandomness = xRandomness;
        g_vfs.xSleep = xSleep;
        g_vfs.xCurrentTime = xCurrentTime;
        g_vfs.xGetLastError = xGetLastError;
        g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
    });
    // Without it (it could not be registered) the default writes the file,
    // page by page.
    return registered ? kName : nullptr;
}

long long bufferedWriteFailures() {
    return g_writeFailures.load();
}

void BufferedWriteCheck::verify(const std::string& path) const {
    if (bufferedWriteFailures() != m_before) {
        throw DbError(err::IoError,
                      "Disk or network error on '" + path + "': part of it could not be written.");
    }
}

}  // namespace db::detail
