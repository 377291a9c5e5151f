#include "dbfiles/fileops.h"

#include <sys/stat.h>

#include <QFile>
#include <filesystem>
#include <utility>

#include "platform/db/engine.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"

namespace dbfiles {

namespace {

const char* const kCompacted = "MDBNEW.MDB";
const char* const kKeptOld = "oldmdb.BAK";

std::function<void(int)>& stepHook() {
    static std::function<void(int)> hook;
    return hook;
}

void announce(int step) {
    if (stepHook()) {
        stepHook()(step);
    }
}

std::string toNative(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool copyReported(const app::Context& ctx, const QString& from, const QString& to) {
    try {
        fs::copyFile(toNative(from), toNative(to));
        return true;
    } catch (const fs::FsError& e) {
        ctx.ui.message(ioErrorMessage(e.number()), gui::Icon::Exclamation);
        return false;
    }
}

bool sameFile(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// True when `path` is the directory entry `name` of the current directory, so
// that clearing that leftover would delete the database itself. The folder is
// compared by identity (symbolic links, bind mounts, relative spellings); a
// hard link elsewhere, or under another name here, is a different entry and
// may be cleared safely (a killed run leaves exactly such a link behind).
bool isCurrentDirEntry(const std::string& path, const char* name) {
    namespace sfs = std::filesystem;
    std::error_code ec;
    sfs::path resolved = sfs::weakly_canonical(sfs::absolute(path, ec), ec);
    if (ec) {
        return false;
    }
    const std::string dir = resolved.parent_path().string();
    if (!sameFile(dir.c_str(), ".")) {
        return false;
    }
    const std::string file = resolved.filename().string();
    if (file == name) {
        return true;
    }
    // A file system that ignores case sees the same entry under both spellings.
    return QString::fromStdString(file).compare(QLatin1String(name), Qt::CaseInsensitive) == 0 &&
           sameFile(resolved.c_str(), name);
}

// The file the path stands for: a symbolic link is followed, so that the
// link stays in place and the file it points to is the one compacted.
std::string resolvedTarget(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

void removeIfPresent(const char* name) {
    if (fs::exists(name)) {
        fs::deleteFile(name);
    }
}

// Clears what a failed step left in the current directory. The database
// stands complete under its path whatever failed, so these are redundant.
void clearLeftovers() noexcept {
    for (const char* name : {kCompacted, kKeptOld}) {
        try {
            removeIfPresent(name);
        } catch (const fs::FsError&) {
            // Harmless: the next compaction clears it first.
        }
    }
}

template <typename Step>
int errorOf(Step&& step) {
    try {
        std::forward<Step>(step)();
        return 0;
    } catch (const db::DbError& e) {
        return e.number();
    } catch (const fs::FsError& e) {
        return e.number();
    }
}

int compact(const std::string& path) {
    announce(CompactStep::CheckNames);
    if (isCurrentDirEntry(path, kCompacted) || isCurrentDirEntry(path, kKeptOld)) {
        return fs::err::AlreadyExists;
    }

    announce(CompactStep::ClearLeftovers);
    // Under this scheme both names are only ever redundant copies: the
    // database never leaves its own path. So a leftover is deleted, never
    // moved anywhere, and cannot end up in the database's place.
    if (int e = errorOf([] {
            removeIfPresent(kCompacted);
            removeIfPresent(kKeptOld);
        })) {
        return e;
    }

    const std::string target = resolvedTarget(path);
    announce(CompactStep::Compact);
    if (int e = errorOf([&] { db::DBEngine().CompactDatabase(target, kCompacted); })) {
        return e;  // the engine leaves nothing behind and never touched the source
    }

    int e = 0;
    announce(CompactStep::KeepOld);
    e = errorOf([&] { fs::linkOrCopy(target, kKeptOld); });
    if (e == 0) {
        announce(CompactStep::Replace);
        // Atomic: the path holds the old file or the new one, never neither.
        e = errorOf([&] {
            fs::replaceFile(kCompacted, target);
            fs::syncParentDir(target);
        });
    }
    if (e == 0) {
        announce(CompactStep::DropOld);
        e = errorOf([] {
            fs::deleteFile(kKeptOld);
            fs::syncParentDir(kKeptOld);
        });
    }
    if (e != 0) {
        clearLeftovers();
    }
    return e;
}

}  // namespace

void setCompactStepHook(std::function<void(int step)> hook) {
    stepHook() = std::move(hook);
}

QString ioErrorMessage(int number) {
    switch (number) {
        case 57:
            return QStringLiteral("Device I/O error !");
        case 58:
            return QStringLiteral("File already exist !");
        case 61:
            return QStringLiteral("Disk full !");
        case 64:
            return QStringLiteral("Bad file Name !");
        case 67:
            return QStringLiteral("Too many files !");
        case 68:
            return QStringLiteral("Device unavailable !");
        case 70:
            return QStringLiteral("Write protected disk or locked file !");
        case 71:
            return QStringLiteral("Disk not ready !");
        case 75:
            return QStringLiteral("Path/file access error !");
        case 76:
            return QStringLiteral("Path not found !");
        default:
            return QStringLiteral("Error copying database :") + " " + QString::number(number);
    }
}

bool CompactDb(const app::Context& ctx, const QString& path) {
    const int e = compact(toNative(path));
    if (e != 0) {
        ctx.ui.message(QStringLiteral("Error compacting DataBase ! :") + " " + QString::number(e),
                       gui::Icon::Exclamation);
        return false;
    }
    return true;
}

bool CopySourceDb(const app::Context& ctx, const QString& target) {
    return copyReported(ctx, ctx.main.sourceCaption(), target);
}

bool CopyToDestFile(const app::Context& ctx, const QString& file) {
    return copyReported(ctx, file, ctx.state.DestFileName);
}

}  // namespace dbfiles
